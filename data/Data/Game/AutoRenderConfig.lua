-- Detail presets and the automatic render configuration of the demo tree.
-- The engine calls GetDetailPresets once at start-up, ChooseRenderConfig for
-- every preset, ChooseResolution on the first start (or when the hardware
-- changed) and ApplyRenderConfig with the chosen configuration.

local presets = {
	Low = {
		ShadowQuality = 0, TextureQuality = 0, TerrainDetail = 1,
		ParticleDensity = 25, ViewDistance = 60, Antialiasing = 0,
	},
	Medium = {
		ShadowQuality = 1, TextureQuality = 1, TerrainDetail = 2,
		ParticleDensity = 50, ViewDistance = 80, Antialiasing = 0,
	},
	High = {
		ShadowQuality = 2, TextureQuality = 2, TerrainDetail = 3,
		ParticleDensity = 100, ViewDistance = 100, Antialiasing = 2,
	},
}

function GetDetailPresets()
	return { "Low", "Medium", "High", "Auto" }
end

-- The preset that suits the machine: by video memory and shader support.
local function AutoPresetName(device)
	if (device.pixelshader or 0) < 512 and (device.videomem or 0) < 256 then
		return "Low"
	end
	if (device.videomem or 0) >= 512 then
		return "High"
	end
	if (device.videomem or 0) >= 256 then
		return "Medium"
	end
	return "Low"
end

function ChooseRenderConfig(name, device)
	local source = presets[name] or presets[AutoPresetName(device)]
	local config = {}
	for key, value in pairs(source) do
		config[key] = value
	end
	return config
end

-- The desktop's size when the machine offers it at 32 bits, else the largest
-- 32-bit mode, else 1024 x 768.
function ChooseResolution(modes, device)
	local best
	for _, mode in ipairs(modes) do
		if mode.bits == 32 then
			if mode.width == device.desktop_x and mode.height == device.desktop_y then
				local hz = mode.refresh_rates[#mode.refresh_rates] or 60
				for _, rate in ipairs(mode.refresh_rates) do
					if rate == device.desktop_hz then hz = rate end
				end
				return mode.width, mode.height, 32, hz
			end
			if not best or mode.width * mode.height > best.width * best.height then
				best = mode
			end
		end
	end
	if best then
		return best.width, best.height, 32, best.refresh_rates[#best.refresh_rates] or 60
	end
	return 1024, 768, 32, 60
end

-- Keeps the configuration for the renderer's settings to read.
function ApplyRenderConfig(config)
	AppliedRenderConfig = config
end
